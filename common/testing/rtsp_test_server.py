#!/usr/bin/python3
"""Small RTSP server for the client library's tests.

Serves encoded test pictures (and tones) generated on the fly, so no media
files are kept. Prints READY once it listens.

  rtsp_test_server.py PORT [none|basic|digest] [frames]
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

USER = "admin"
PASSWORD = "s3cret"
# A second account whose name and password need percent-encoding in a URL.
USER2 = "op@desk"
PASSWORD2 = "pa:ss@wo=rd"


def video(frames, encoder, payloader):
    return (
        "videotestsrc num-buffers=%d pattern=ball ! "
        "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! %s ! %s name=pay0 pt=96"
        % (frames, encoder, payloader)
    )


def main():
    port = sys.argv[1]
    auth_mode = sys.argv[2] if len(sys.argv) > 2 else "none"
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    Gst.init(None)

    h264 = "x264enc tune=zerolatency key-int-max=25 bframes=0"
    # The quickest preset: the stream is a test picture, and a starved
    # machine should not spend seconds setting the encoder up.
    h265 = "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! video/x-h265,profile=main"
    seconds = frames / 25.0
    aac_buffers = int(seconds * 48000 / 1024)
    pcm_buffers = int(seconds * 8000 / 160)
    mounts = {
        "/h264": video(frames, h264, "rtph264pay"),
        "/h265": video(frames, h265, "rtph265pay"),
        "/h264aac": video(frames, h264, "rtph264pay")
        + " audiotestsrc num-buffers=%d samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
        "avenc_aac ! rtpmp4gpay name=pay1 pt=97" % aac_buffers,
        "/h264pcma": video(frames, h264, "rtph264pay")
        + " audiotestsrc num-buffers=%d samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! "
        "alawenc ! rtppcmapay name=pay1 pt=8" % pcm_buffers,
        "/h264pcmu": video(frames, h264, "rtph264pay")
        + " audiotestsrc num-buffers=%d samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! "
        "mulawenc ! rtppcmupay name=pay1 pt=0" % pcm_buffers,
    }

    # Benchmark stream: 1080p H.264 at 8 Mbit/s, live and shared by every
    # client, built only when a client asks for it.
    bench = (
        "videotestsrc is-live=true pattern=smpte ! "
        "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast bitrate=8000 key-int-max=60 ! "
        "rtph264pay name=pay0 pt=96"
    )

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    if auth_mode != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if auth_mode == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(USER, PASSWORD, token)
            auth.add_digest(USER2, PASSWORD2, token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(USER, PASSWORD), token)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(USER2, PASSWORD2), token)
        server.set_auth(auth)
    mount_points = server.get_mount_points()
    for path, launch in mounts.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( %s )" % launch)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
        if auth_mode != "none":
            role = Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"
            )[0]
            factory.add_role_from_structure(role)
        mount_points.add_factory(path, factory)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( %s )" % bench)
    factory.set_shared(True)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    mount_points.add_factory("/bench1080", factory)
    if server.attach(None) == 0:
        print("FAILED", flush=True)
        return 1
    print("READY", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
