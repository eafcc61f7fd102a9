# Build settings that the program's behaviour leaves to the builder, and the program's version
# (the project version, written nowhere else). They are generated into one header for C++
# (build/generated/velk/build_settings.hpp) and one module for the web interface
# (build/generated/ui/settings.ts, see ui_assets.cmake); configure writes only into the build
# tree.

set(VELK_IDENTIFIER "nl.velk.qv" CACHE STRING "Application identifier (names the user's folders)")
set(VELK_PRODUCT_NAME "VELK QV" CACHE STRING "Product name")
set(VELK_DEEP_LINK_SCHEME "velk-qv-desktop" CACHE STRING "Deep-link URL scheme")
set(VELK_LOCAL_SCHEME "app" CACHE STRING "Scheme of the app-local origin (SCHEME://localhost)")
set(VELK_UPDATE_HOST "https://downloads.velk.example" CACHE STRING "Update host (the release manifest is under /download/desktop-app/qv/release/latest.json)")
# The release key's public half: the minisign public key file in base64 (base64 -w0 KEY.pub,
# 152 characters). Empty: the program offers and installs no updates. Releases are signed
# with scripts/make-release.sh.
set(VELK_UPDATE_PUBKEY "" CACHE STRING "Public key that signs updates (minisign key file in base64); empty: updates are refused")
set(VELK_TEST_ORIGIN "https://test.velk.example:401" CACHE STRING "Internal test-environment origin")
set(VELK_PRODUCT_DOMAIN "velk.example" CACHE STRING "The maker's product domain")
set(VELK_FILE_SHARING_DOMAIN "files.velk.example" CACHE STRING "The maker's file-sharing domain")
set(VELK_DIRECTORY_DOMAIN "directory.velk.example" CACHE STRING "The maker's internal directory domain")
set(VELK_PORTAL_URL "https://portal.velk.example" CACHE STRING "The hosted sign-in portal")
set(VELK_WEBSITE_URL "https://www.velk.example" CACHE STRING "The maker's web site (settings page, about)")
set(VELK_ALLOWED_DOMAINS "velk.example;velkcloud.example;velkapps.example" CACHE STRING
  "Domains of the hosted service whose pages open inside tabs (with their subdomains, over https); a list")

# The host lists go into C++ and into scripts put into pages: only plain lower-case host
# names, so no value can become code.
function(velk_host_list variable out_cxx out_js)
  set(cxx "")
  set(js "")
  foreach(host IN LISTS ${variable})
    if(NOT host MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
      message(FATAL_ERROR "${variable}: `${host}` is not a lower-case host name")
    endif()
    list(APPEND cxx "\"${host}\"")
    list(APPEND js "'${host}'")
  endforeach()
  list(JOIN cxx ", " cxx)
  list(JOIN js ", " js)
  set(${out_cxx} "${cxx}" PARENT_SCOPE)
  set(${out_js} "[${js}]" PARENT_SCOPE)
endfunction()
velk_host_list(VELK_ALLOWED_DOMAINS VELK_ALLOWED_DOMAINS_CXX VELK_ALLOWED_DOMAINS_JS)

set(VELK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${VELK_GENERATED_DIR}/velk/build_settings.hpp @ONLY)
