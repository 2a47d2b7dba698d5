# The metainfo that software centres read, from resources/quorvane.metainfo.xml.in.
# Its screenshots are the README's two images; software centres take them only
# from a web address, so they are listed only where SCREENSHOTS_URL names the
# folder they are published in (no address is made up for them).
#
#   cmake -DIN=... -DOUT=... [-DSCREENSHOTS_URL=https://...] -P cmake/Metainfo.cmake
function(quorvane_write_metainfo in out url)
  set(QUORVANE_SCREENSHOTS "")
  if(url)
    string(REGEX REPLACE "/+$" "" url "${url}")
    string(CONCAT QUORVANE_SCREENSHOTS
      "  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>The main window, which takes the files dropped on it</caption>\n"
      "      <image>${url}/main-window.png</image>\n"
      "    </screenshot>\n"
      "    <screenshot>\n"
      "      <caption>The About box</caption>\n"
      "      <image>${url}/about-box.png</image>\n"
      "    </screenshot>\n"
      "  </screenshots>\n")
  endif()
  configure_file(${in} ${out} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  quorvane_write_metainfo("${IN}" "${OUT}" "${SCREENSHOTS_URL}")
endif()
