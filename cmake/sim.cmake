# The simulated board as a library: machine, device models, far ends, panel
# page server, options.  The host tree builds it into the firmware's host
# builds, the emu tree into arm-board, each natively for the machine it
# builds for.
find_package(Threads REQUIRED)

file(GLOB VELM_SIM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sim/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/devices/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/web/*.cpp)
list(REMOVE_ITEM VELM_SIM_SOURCES ${CMAKE_SOURCE_DIR}/sim/main.cpp ${CMAKE_SOURCE_DIR}/sim/hw_glue.cpp)

# The panel page's server: Boost.Beast over Boost.Asio, header-only.
find_path(VELM_BOOST_BEAST boost/beast.hpp)
if(NOT VELM_BOOST_BEAST)
  message(FATAL_ERROR "Boost.Beast headers not found: install libboost-dev (scripts/deps.sh does)")
endif()
# The panel page travels inside the program.
set(VELM_PANEL_PAGE_H ${CMAKE_BINARY_DIR}/generated/web/panel_page.h)
add_custom_command(OUTPUT ${VELM_PANEL_PAGE_H}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/sim/web/page.html -DOUT=${VELM_PANEL_PAGE_H}
          -DNAME=kPanelPage -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/sim/web/page.html ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the panel page")

add_library(velm_sim STATIC ${VELM_SIM_SOURCES} ${VELM_PANEL_PAGE_H})
target_include_directories(velm_sim PUBLIC ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/firmware)
target_include_directories(velm_sim PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_include_directories(velm_sim SYSTEM PRIVATE ${VELM_BOOST_BEAST})
target_compile_options(velm_sim PRIVATE -Wall -Wextra)
target_link_libraries(velm_sim PUBLIC Threads::Threads)

# A simulator program as a host meets it on its command port and panel
# page: "*RESET" through its pseudo-terminal, resets of busy devices by
# register writes, the memory image changed under it by a host, Dravik and
# the page.  The program (a target) is started with the arguments it takes
# before its options (ARGN); the tests write SIF fonts with the font tool at
# fontgen.
function(velm_program_tests name prefix fontgen program)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sim/program/*.cpp)
  add_executable(${name} ${tests}
    ${CMAKE_SOURCE_DIR}/tests/support/simulator_program.cpp ${CMAKE_SOURCE_DIR}/tests/support/board_io.cpp ${CMAKE_SOURCE_DIR}/tests/support/image_builder.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/shell.cpp ${CMAKE_SOURCE_DIR}/tests/support/sif_files.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/store_lines.cpp ${CMAKE_SOURCE_DIR}/tests/support/files.cpp
    ${CMAKE_SOURCE_DIR}/loader/core/image_writer.cpp ${CMAKE_SOURCE_DIR}/loader/core/rle16_encoder.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/loader ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  string(REPLACE ";" "|" args "${ARGN}")
  target_compile_definitions(${name} PRIVATE VELM_SIMULATOR="$<TARGET_FILE:${program}>" VELM_SIMULATOR_ARGS="${args}"
    VELM_FONTGEN="${fontgen}" VELM_FONT_TABLE="${VELM_FONT_TABLE}" VELM_FONTGEN_FACE_ARGS="${VELM_FONTGEN_FACE_ARGS}")
  add_dependencies(${name} ${program})
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}:" DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 3600)
endfunction()
