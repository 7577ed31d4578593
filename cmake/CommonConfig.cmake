# One place for the language standard, the warnings and the Qt defines of every target.
add_library(zachet_common INTERFACE)

target_compile_features(zachet_common INTERFACE cxx_std_20)
target_compile_options(zachet_common INTERFACE -Wall -Wextra -Wpedantic
  -Woverloaded-virtual -Wnon-virtual-dtor
  # Designated initializers that leave fields at their defaults are intended.
  -Wno-missing-field-initializers)
if(DEFINED ENV{CI})
  target_compile_options(zachet_common INTERFACE -Werror)
endif()

target_compile_definitions(zachet_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH
  QT_NO_KEYWORDS
)

if(ZACHET_SANITIZE)
  target_compile_options(zachet_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zachet_common INTERFACE -fsanitize=address,undefined)
endif()
if(ZACHET_TSAN)
  target_compile_options(zachet_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zachet_common INTERFACE -fsanitize=thread)
endif()

# The version reaches the code through one generated header, for the client and the server alike.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zachet_version.h.in ${PROJECT_BINARY_DIR}/generated/zachet_version.h @ONLY)
target_include_directories(zachet_common INTERFACE ${PROJECT_BINARY_DIR}/generated)
