# Installs the "desktop" component into a fresh prefix and checks that the
# desktop entry, the metainfo and every icon size land where desktops look.
file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX} --component desktop
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# The build's own layout; GNUInstallDirs gives these on Debian as well.
set(expected
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

foreach(size IN LISTS ICON_SIZES)
  set(icon share/icons/hicolor/${size}x${size}/apps/${ICON_NAME}.png)
  if(NOT EXISTS ${PREFIX}/${icon})
    message(FATAL_ERROR "not installed: ${icon}")
  endif()
  file(SHA256 ${PREFIX}/${icon} installed)
  file(SHA256 ${SOURCE_ICON_DIR}/quelmar-${size}.png source)
  if(NOT installed STREQUAL source)
    message(FATAL_ERROR "${icon} is not the ${size} px image")
  endif()
endforeach()

# Nothing but these: the component must not drag in the executable or libraries.
file(GLOB_RECURSE all RELATIVE ${PREFIX} ${PREFIX}/*)
list(LENGTH all count)
list(LENGTH ICON_SIZES icons)
math(EXPR wanted "2 + ${icons}")
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "installed ${count} files, expected ${wanted}: ${all}")
endif()
