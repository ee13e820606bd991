# The host view's side of a page that the tables map and drop again (every
# message block's), on hand-made tables: in place against a new host
# mapping each time.
add_executable(host_view_bench ${CMAKE_CURRENT_LIST_DIR}/host_view.cpp)
target_include_directories(host_view_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim)
target_link_libraries(host_view_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(host_view_bench mirel_kernel_vasklx2)
