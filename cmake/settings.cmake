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
set(VELK_PORTAL_URL "https://portal.velk.example" CACHE STRING "The hosted sign-in portal (an https origin)")
set(VELK_WEBSITE_URL "https://www.velk.example" CACHE STRING "The maker's web site (settings page, about)")
set(VELK_ALLOWED_DOMAINS "velk.example;velkcloud.example;velkapps.example" CACHE STRING
  "Domains of the hosted service whose pages open inside tabs (with their subdomains, over https); a list")

# Sign-in. The hosted service's own domain (where its token service lives) and its staging
# subdomain; the host lists below follow from them and the domains above unless given.
set(VELK_SERVICE_DOMAIN "velkcloud.example" CACHE STRING "The hosted service's domain")
set(VELK_SERVICE_STAGING_DOMAIN "staging.${VELK_SERVICE_DOMAIN}" CACHE STRING "The hosted service's staging domain")
set(VELK_TOKEN_HOSTS "sts.${VELK_SERVICE_DOMAIN};sts.${VELK_SERVICE_STAGING_DOMAIN}" CACHE STRING
  "Hosts of the token service (production, staging) whose https /connect/authorize is handed to the system browser; a list")
set(VELK_TRUSTED_REDIRECT_DOMAINS
  "${VELK_PRODUCT_DOMAIN};${VELK_FILE_SHARING_DOMAIN};${VELK_SERVICE_DOMAIN};${VELK_SERVICE_STAGING_DOMAIN}"
  CACHE STRING "Domains below which (never the bare domain) a sign-in's redirect address must lie, tested in order; a list")
set(VELK_HOSTED_APP_DOMAINS "${VELK_PRODUCT_DOMAIN};${VELK_FILE_SHARING_DOMAIN}" CACHE STRING
  "Domains below which the hosted applications lie; reaching one ends the sign-in; a list")

# The sign-in reads the portal's host on its own; the portal address is an https origin.
if(NOT VELK_PORTAL_URL MATCHES "^https://([a-z0-9.-]+)(:[0-9]+)?$")
  message(FATAL_ERROR "VELK_PORTAL_URL must be an https origin in lower case without a path: ${VELK_PORTAL_URL}")
endif()
set(VELK_PORTAL_HOST "${CMAKE_MATCH_1}")
# The host of the hosted service's sign-in pages: an address on it whose path reaches the
# applications page ends a sign-in that a hosted page follows itself.
set(VELK_LOGIN_HOST "${VELK_PORTAL_HOST}" CACHE STRING "Host of the hosted service's sign-in pages")
if(NOT VELK_LOGIN_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "VELK_LOGIN_HOST must be a lower-case host name: ${VELK_LOGIN_HOST}")
endif()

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
velk_host_list(VELK_TOKEN_HOSTS VELK_TOKEN_HOSTS_CXX VELK_TOKEN_HOSTS_JS)
velk_host_list(VELK_TRUSTED_REDIRECT_DOMAINS VELK_TRUSTED_REDIRECT_DOMAINS_CXX VELK_TRUSTED_REDIRECT_DOMAINS_JS)
velk_host_list(VELK_HOSTED_APP_DOMAINS VELK_HOSTED_APP_DOMAINS_CXX VELK_HOSTED_APP_DOMAINS_JS)

set(VELK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${VELK_GENERATED_DIR}/velk/build_settings.hpp @ONLY)
