# Embeds a picture as the build does and compiles the check it generates,
# which stops where the packed pixels are not the BMP's; prints what failed.
#   cmake -DEMBED_SCRIPT=... -DCXX=... -DCXX_OPTIONS=... -DINCLUDE=... -DWORK=...
#         -DINPUT=... -DPACKED=... -DWIDTH= -DHEIGHT= -P check_picture.cmake
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -DKIND=picture -DINPUT=${INPUT} -DPACKED=${PACKED}
                        -DOUTPUT=${WORK}/p.h -DBMP_OUTPUT=${WORK}/p_bmp.h -DCHECK_OUTPUT=${WORK}/p_check.cpp
                        -DSYMBOL=p -DWIDTH=${WIDTH} -DHEIGHT=${HEIGHT} -P ${EMBED_SCRIPT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "embedding failed")
endif()
separate_arguments(options NATIVE_COMMAND "${CXX_OPTIONS}")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${options} -I${INCLUDE} ${WORK}/p_check.cpp
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the check did not compile")
endif()
