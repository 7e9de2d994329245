# Builds the programs the packages ship the way Debian builds its own: checked
# buffer and string functions (they need optimisation, so not in Debug),
# stack protection, position-independent executables, and relocations
# resolved at start and then read-only.
#
# Our own libraries linked into a program are compiled the same way: most of
# the calls worth checking are made there. The tests link those very
# libraries, so they test the code that ships. Sanitizer builds are left as
# they are: the sanitizers check the same calls their own way.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

# The program itself and every library of this project it links, directly or not.
function(_filehand_own_targets target out)
  set(found ${${out}})
  if(NOT TARGET ${target} OR ${target} IN_LIST found)
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  list(APPEND found ${target})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(libraries)
    foreach(library IN LISTS libraries)
      _filehand_own_targets(${library} found)
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(filehand_harden)
  if(FILEHAND_SANITIZE)
    return()
  endif()
  set(targets)
  foreach(program IN LISTS ARGN)
    _filehand_own_targets(${program} targets)
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endforeach()
  foreach(target IN LISTS targets)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endforeach()
endfunction()
