# The web monitor's page: its scripts bundled by esbuild from the packages
# that scripts/setup installs from talo/web/page/package-lock.json (npm ci),
# then built into the program with the page and its style (PageFiles.S), so
# that nothing is downloaded when the program is built or runs. Without the
# packages the page is built with a script that says how to install them.

set(pageSource "${CMAKE_CURRENT_SOURCE_DIR}/web/page")
set(pageBuild "${CMAKE_CURRENT_BINARY_DIR}/web-page")
file(MAKE_DIRECTORY "${pageBuild}")
set(esbuild "${pageSource}/node_modules/esbuild/bin/esbuild")
file(GLOB pageScripts CONFIGURE_DEPENDS "${pageSource}/src/*.js")
if(EXISTS "${esbuild}" AND EXISTS "${pageSource}/node_modules/seisplotjs")
  add_custom_command(OUTPUT "${pageBuild}/app.js"
    COMMAND "${esbuild}" "${pageSource}/src/main.js" --bundle --minify
      --format=iife --target=es2020 --log-level=warning "--outfile=${pageBuild}/app.js"
    DEPENDS ${pageScripts} "${pageSource}/package-lock.json"
    WORKING_DIRECTORY "${pageSource}"
    COMMENT "Bundling the web monitor's page scripts (esbuild, seisplotjs)")
else()
  message(WARNING "The web monitor's page scripts cannot be bundled: the packages of talo/web/page "
    "are missing. The page is built without its traces; run scripts/setup "
    "(it runs npm ci in talo/web/page) and build again.")
  add_custom_command(OUTPUT "${pageBuild}/app.js"
    COMMAND "${CMAKE_COMMAND}" -E copy "${pageSource}/missing.js" "${pageBuild}/app.js"
    DEPENDS "${pageSource}/missing.js")
endif()
add_custom_target(talo_page_bundle DEPENDS "${pageBuild}/app.js")

set(TALO_PAGE_INDEX_HTML "${pageSource}/index.html")
set(TALO_PAGE_APP_JS "${pageBuild}/app.js")
set(TALO_PAGE_APP_CSS "${pageSource}/app.css")
set(TALO_PAGE_FAVICON_SVG "${pageSource}/favicon.svg")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/web/PageFiles.S.in" "${pageBuild}/PageFiles.S" @ONLY)
set_source_files_properties("${pageBuild}/PageFiles.S" PROPERTIES OBJECT_DEPENDS
  "${TALO_PAGE_INDEX_HTML};${TALO_PAGE_APP_JS};${TALO_PAGE_APP_CSS};${TALO_PAGE_FAVICON_SVG}")
add_library(talo_page STATIC "${pageBuild}/PageFiles.S" web/PageFiles.cpp)
add_dependencies(talo_page talo_page_bundle)
target_include_directories(talo_page PRIVATE "${taloIncludeRoot}")
