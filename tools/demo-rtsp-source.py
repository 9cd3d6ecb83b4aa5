#!/usr/bin/python3
"""Four live test streams for the sandboxed processor to show.

Serves rtsp://127.0.0.1:PORT/a .. /d, each an endless 640x360 H.264 test
picture of its own pattern, made on the fly. Prints READY once it listens.

  demo-rtsp-source.py PORT
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PATTERNS = {"/a": "smpte", "/b": "ball", "/c": "pinwheel", "/d": "colors"}


def main():
    port = sys.argv[1] if len(sys.argv) > 1 else "8554"
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    mounts = server.get_mount_points()
    for path, pattern in PATTERNS.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(
            "( videotestsrc is-live=true pattern=%s ! "
            "video/x-raw,format=I420,width=640,height=360,framerate=25/1 ! "
            "x264enc tune=zerolatency speed-preset=ultrafast bitrate=1500 key-int-max=25 bframes=0 ! "
            "rtph264pay name=pay0 pt=96 config-interval=1 )" % pattern
        )
        factory.set_shared(True)
        mounts.add_factory(path, factory)
    server.attach(None)
    print("READY", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
