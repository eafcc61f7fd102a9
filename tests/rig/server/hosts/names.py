"""The stand-in hosts' names, in the reserved .example domains. The program's build
settings name the same hosts (cmake/settings.cmake)."""

PRODUCT_DOMAIN = "velk.example"
FILE_SHARING_DOMAIN = "files.velk.example"
HOSTED_SERVICE_DOMAIN = "velkcloud.example"

PORTAL = "portal.velk.example"
TOKEN_SERVICE = "sts.velkcloud.example"
TOKEN_SERVICE_STAGING = "sts.staging.velkcloud.example"
APPLICATION = "app.velk.example"
CLUSTER_MANAGER = "cluster.velk.example"
FILE_SHARING = "share.files.velk.example"
DIRECTORY = "directory.velk.example"
TEST_ENVIRONMENT = "test.velk.example"  # served on port 401 as well
UPDATES = "downloads.velk.example"
OUTSIDE = "outside.example"
LOOK_ALIKE = "evilvelk.example"  # ends in the product domain without its dot

DEEP_LINK_SCHEME = "velk-qv-desktop"
