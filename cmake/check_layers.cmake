# cmake -DCXX=compiler -DLAYERS=dir -DWORK=dir -P check_layers.cmake: compiles one include in the
# include directory of a target (cmake/layers.cmake) for each case below, and fails unless every
# include of a layer below the target compiles and every include of a layer above it (or beside
# it) is not found.
set(cases
  # target                header                      expected
  corvimo_avi             decoder/decoder.h           refused
  corvimo_output          decoder/kernels.h           refused
  corvimo_decoder         playback/player_state.h     refused
  corvimo_decoder         output/convert.h            compiles
  corvimo_audio           playback/player_state.h     refused
  corvimo_audio_thread    playback/player_state.h     compiles
  corvimo_playback        shell/commands.h            refused
  corvimo_shell_commands  decoder/decoder.h           compiles
  corvimo-decode          shell/commands.h            refused
)
file(MAKE_DIRECTORY ${WORK})
set(failures "")
while(cases)
  list(POP_FRONT cases target header expected)
  string(MAKE_C_IDENTIFIER "${target}_${header}" name)
  set(source ${WORK}/${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${LAYERS}/${target} ${source}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(expected STREQUAL "compiles" AND NOT status EQUAL 0)
    list(APPEND failures "${target} cannot include ${header}:\n${errors}")
  elseif(expected STREQUAL "refused")
    # The error must be that the header itself is not found (gcc's words, then clang's).
    if(status EQUAL 0 OR NOT errors MATCHES "${header}: No such file|'${header}' file not found")
      list(APPEND failures "${target} includes ${header}, a layer it does not use: ${errors}")
    endif()
  endif()
endwhile()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
