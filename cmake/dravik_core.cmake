# Dravik without a window (image files, RLE16, macro compiler, font list,
# memory-image builder, .BIN files, controller link, programming run): the
# one declaration the pc, emu and fuzz trees link.  A tree adds its own
# compile options to the target after this (the fuzz tree its coverage).
find_package(Qt6 REQUIRED COMPONENTS Core SerialPort)
file(GLOB DRAVIK_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/loader/core/*.cpp)
add_library(dravik_core STATIC ${DRAVIK_CORE_SOURCES})
target_include_directories(dravik_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/loader)
target_compile_options(dravik_core PRIVATE -Wall -Wextra)
target_link_libraries(dravik_core PUBLIC Qt6::Core Qt6::SerialPort)
