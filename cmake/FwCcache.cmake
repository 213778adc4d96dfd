find_program(FW_CCACHE ccache)
find_program(FW_ENV env)
if(FW_CCACHE)
  # Debug information names the build folder, so ccache would hash it by default; without it,
  # worktrees and fresh clones share entries (paths are made relative to CCACHE_BASEDIR).
  set(CMAKE_C_COMPILER_LAUNCHER ${FW_ENV} CCACHE_NOHASHDIR=true ${FW_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${FW_ENV} CCACHE_NOHASHDIR=true ${FW_CCACHE})
endif()
