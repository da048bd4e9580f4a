# The cookie store tests read the store from another process through this helper program.
add_executable(web_cookie_store_helper ${CMAKE_CURRENT_LIST_DIR}/cookie_store_helper.cpp)
kv_warnings(web_cookie_store_helper)
target_link_libraries(web_cookie_store_helper PRIVATE kestrovane_web)
add_dependencies(web_cookie_store_test web_cookie_store_helper)
target_compile_definitions(web_cookie_store_test
  PRIVATE KV_COOKIE_STORE_HELPER="$<TARGET_FILE:web_cookie_store_helper>")
