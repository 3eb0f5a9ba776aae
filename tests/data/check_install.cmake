# Installs the build into PREFIX (emptied first) and checks the desktop integration files.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(id net.trevane.Korvex)
foreach(path
    bin/korvex
    share/applications/${id}.desktop
    share/metainfo/${id}.metainfo.xml
    share/icons/hicolor/scalable/apps/${id}.svg)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ ${PREFIX}/share/applications/${id}.desktop entry)
foreach(line "Exec=korvex" "Icon=${id}")
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()

file(READ ${PREFIX}/share/metainfo/${id}.metainfo.xml metainfo)
foreach(part "<launchable type=\"desktop-id\">${id}.desktop</launchable>" "screenshot.png</image>"
        "<binary>korvex</binary>")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the metainfo lacks ${part}")
  endif()
endforeach()
string(FIND "${metainfo}" "@" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the metainfo has an unfilled placeholder")
endif()

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its IHDR chunk.
foreach(size IN LISTS ICON_SIZES)
  set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "no ${size}x${size} icon")
  endif()
  file(READ ${png} signature LIMIT 8 HEX)
  file(READ ${png} dims OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${dims}" 0 8 width)
  string(SUBSTRING "${dims}" 8 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png}: not a ${size}x${size} PNG (${signature}, ${width}x${height})")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
