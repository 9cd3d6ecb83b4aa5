#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need,
# leaving alone what is already there.
set -e
# Every peer a test talks to is here: on the CI machine a test whose peer
# is missing fails instead of skipping (common/testing/skip_unless.h).
# ccache serves the compiler for both builds of make test and for rebuilds;
# clang and libFuzzer build the fuzz targets; stress-ng loads the machine
# beside a suite to show it keeps to its deadlines.
PACKAGES="build-essential cmake pkg-config iproute2 util-linux procps ccache
  libcjson-dev uuid-dev libssl-dev libboost-dev libfreetype-dev libfaad-dev
  libgtest-dev libgmock-dev edid-decode socat mpv stress-ng
  clang libfuzzer-14-dev
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev
  ffmpeg fonts-dejavu-core fonts-wqy-zenhei
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-plugins-ugly
  python3 python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 gir1.2-gst-rtsp-server-1.0"
# `make fuzz` builds with clang and libFuzzer as well.
if [ "$1" = "--fuzz" ]; then
  PACKAGES="$PACKAGES clang-14 libfuzzer-14-dev libclang-rt-14-dev"
fi
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
