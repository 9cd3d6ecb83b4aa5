#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need,
# leaving alone what is already there.
set -e
PACKAGES="build-essential cmake pkg-config iproute2 util-linux
  libcjson-dev uuid-dev libboost-dev libfreetype-dev libfaad-dev
  libgtest-dev libgmock-dev edid-decode socat
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev
  ffmpeg fonts-dejavu-core fonts-wqy-zenhei
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-ugly"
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
