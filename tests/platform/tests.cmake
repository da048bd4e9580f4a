# The cookie tests run a helper program as another process of the same user.
add_executable(platform_cookie_helper ${CMAKE_CURRENT_LIST_DIR}/cookie_helper.cpp)
kv_warnings(platform_cookie_helper)
target_link_libraries(platform_cookie_helper PRIVATE kestrovane_platform)
foreach(test platform_cookie_store_test platform_cookie_requests_test)
  add_dependencies(${test} platform_cookie_helper)
  target_compile_definitions(${test}
    PRIVATE KV_COOKIE_HELPER="$<TARGET_FILE:platform_cookie_helper>")
endforeach()
