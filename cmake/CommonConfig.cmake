# One place for the language standard, the warnings and the Qt defines of every target.
add_library(zachet_common INTERFACE)

target_compile_features(zachet_common INTERFACE cxx_std_20)
target_compile_options(zachet_common INTERFACE -Wall -Wextra -Wpedantic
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
