# Parts of the client opened at their first use (src/core/module_library.h): installed in a
# folder below the libraries' own, which ldconfig need not know (packaging/), and found from the
# executable, or in the build tree.
include(GNUInstallDirs)
set(ZACHET_MODULES_DIR ${CMAKE_INSTALL_LIBDIR}/zachet/modules)
file(RELATIVE_PATH ZACHET_MODULES_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_LIBDIR}/zachet/modules)

# zachet_client_module(MODULE USER DEFINE): USER finds MODULE through the strings DEFINE_BESIDE
# (from the executable, installed) and DEFINE_BUILT (in the build tree), and is built after it.
function(zachet_client_module module user define)
  target_compile_definitions(${user} PRIVATE
    ${define}_BESIDE="${ZACHET_MODULES_FROM_BINDIR}/$<TARGET_FILE_NAME:${module}>"
    ${define}_BUILT="$<TARGET_FILE:${module}>")
  add_dependencies(${user} ${module})
  get_property(modules GLOBAL PROPERTY ZACHET_CLIENT_MODULES)
  if(NOT module IN_LIST modules)
    set_property(GLOBAL APPEND PROPERTY ZACHET_CLIENT_MODULES ${module})
  endif()
endfunction()
