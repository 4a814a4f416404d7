# Each optional component has an option TRAVOK_WITH_NAME of three values:
# AUTO (the default) builds it where what it needs is found and says at
# configure time why it is skipped where not; ON builds it or stops the
# configuration with those words; OFF skips it without looking.

# travok_component(NAME DOC): the option TRAVOK_WITH_NAME, its value checked
# and set in upper case.
function(travok_component name doc)
  set(TRAVOK_WITH_${name} AUTO CACHE STRING "${doc}: AUTO, ON or OFF")
  set_property(CACHE TRAVOK_WITH_${name} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${TRAVOK_WITH_${name}}" value)
  if(NOT value MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "TRAVOK_WITH_${name} is '${TRAVOK_WITH_${name}}': it must be AUTO, ON or OFF")
  endif()
  set(TRAVOK_WITH_${name} ${value} PARENT_SCOPE)
endfunction()

# travok_component_missing(NAME WORDS): the component cannot be built, for
# the reason WORDS; the configuration stops when it was asked for with ON.
function(travok_component_missing name words)
  if(TRAVOK_WITH_${name} STREQUAL "ON")
    message(FATAL_ERROR "TRAVOK_WITH_${name} is ON: ${words}")
  endif()
  message(STATUS "${words}")
endfunction()
