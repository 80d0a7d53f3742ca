# The faces of the compiled-in fonts and the table that assigns them, as
# fontgen takes them: sets VELM_FONT_TABLE, face_args and face_files (the
# tool's arguments and the files they name), and VELM_FONTGEN_FACE_ARGS (the
# arguments as one string, for tests that write SIF font files).
set(VELM_FONT_TABLE ${CMAKE_SOURCE_DIR}/tools/fontgen/compiled_fonts.txt)
set(VELM_FONT_FACES
  sans LiberationSans-Regular.ttf liberation2
  sans-bold LiberationSans-Bold.ttf liberation2
  mono DejaVuSansMono.ttf dejavu
  mono-bold DejaVuSansMono-Bold.ttf dejavu)
set(face_args)
set(face_files)
while(VELM_FONT_FACES)
  list(POP_FRONT VELM_FONT_FACES key file folder)
  string(MAKE_C_IDENTIFIER "VELM_FONT_${key}" var)
  find_file(${var} ${file} PATHS /usr/share/fonts/truetype/${folder} NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${file} not found in /usr/share/fonts/truetype/${folder}: "
                        "install the font packages (scripts/deps.sh)")
  endif()
  list(APPEND face_args --face ${key}=${${var}})
  list(APPEND face_files ${${var}})
endwhile()

# Tests run the tool on the same table and faces (SIF font files).
list(JOIN face_args " " VELM_FONTGEN_FACE_ARGS)
