# The end-to-end test drives the built program: build it first, and give each run time for its
# own X server, window manager and program.
if(TARGET app_window_e2e_test AND TARGET kestrovane)
  add_dependencies(app_window_e2e_test kestrovane)
endif()
