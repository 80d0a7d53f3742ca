# What the tests and benchmarks of Dravik's core share: a scripted controller
# on a pseudo-terminal and a simulated board as a child process
# (VELM_SIMULATOR, started with VELM_SIMULATOR_ARGS, a list, before its other
# options).  The pc tree runs the host tree's reference build, the emu tree
# arm-board with the reference build's image.  Needs dravik_core.
add_library(loader_board_support STATIC
  ${CMAKE_SOURCE_DIR}/tests/loader/fake_controller.cpp
  ${CMAKE_SOURCE_DIR}/tests/loader/simulated_board.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/board_io.cpp)
target_include_directories(loader_board_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/loader ${CMAKE_SOURCE_DIR}/tests)
string(REPLACE ";" "|" _velm_simulator_args "${VELM_SIMULATOR_ARGS}")
target_compile_definitions(loader_board_support PUBLIC VELM_SIMULATOR="${VELM_SIMULATOR}"
  VELM_SIMULATOR_ARGS="${_velm_simulator_args}")
target_compile_options(loader_board_support PRIVATE -Wall -Wextra)
target_link_libraries(loader_board_support PUBLIC dravik_core Qt6::Core)

add_library(loader_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/loader/loader_support.cpp)
target_include_directories(loader_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/loader)
target_link_libraries(loader_test_support PUBLIC dravik_core loader_board_support GTest::gtest)
