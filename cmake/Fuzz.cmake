# The fuzz tree: every library is built with the fuzzer's coverage hooks and with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link the fuzzer's
# own main (fuzz/CMakeLists.txt). Qt and the system libraries stay as Debian built them.
if(CORVELLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVELLO_FUZZ needs clang (cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  if(CORVELLO_SANITIZE OR CORVELLO_TSAN)
    message(FATAL_ERROR "CORVELLO_FUZZ brings its own sanitizers: leave CORVELLO_SANITIZE and CORVELLO_TSAN off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()
