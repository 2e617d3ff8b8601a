# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra)

# SANITIZE=address,undefined from the Makefile builds every target with those sanitizers.
set(CLIENTPICK_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined,...)")
if(CLIENTPICK_SANITIZE)
  add_compile_options(-fsanitize=${CLIENTPICK_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${CLIENTPICK_SANITIZE})
endif()

# clientpick_target_defaults(target): hidden symbols by default, so a shared library exports only what
# it says it exports.
function(clientpick_target_defaults target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
