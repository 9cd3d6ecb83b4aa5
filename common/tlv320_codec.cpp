#include "tlv320_codec.h"

#include <fcntl.h>

#include <cstdio>

namespace {

struct RateRow {
    int sampleRate;
    Tlv320Rate rate;
};

// The codec divides one of two base clocks (48 kHz or 44.1 kHz); every
// rate it offers is such a base rate over 1, 1.5, 2, 3, 4 or 6.
const RateRow kRates[] = {
    {8000, {10, 0}},  {11025, {6, 1}}, {12000, {6, 0}}, {16000, {4, 0}}, {22050, {2, 1}},
    {24000, {2, 0}},  {32000, {1, 0}}, {44100, {0, 1}}, {48000, {0, 0}},
};

}  // namespace

bool Tlv320RateFor(int sampleRate, Tlv320Rate* out) {
    for (const RateRow& row : kRates) {
        if (row.sampleRate == sampleRate) {
            *out = row.rate;
            return true;
        }
    }
    return false;
}

int Tlv320Configure(const Tlv320Setup& setup, int workMode, int sampleRate, const Tlv320Device& device) {
    Tlv320Rate rate{0, 0};
    if (!Tlv320RateFor(sampleRate, &rate)) {
        printf("SAMPLE_Tlv320_CfgAudio(), not support enSample:%d\n", sampleRate);
        return -1;
    }
    // Work modes as the audio interface names them: 0 I2S master, 1 I2S
    // slave, 2/3 PCM slave (standard, not), 4/5 PCM master. The codec is the
    // interface's counterpart: master where the interface is slave.
    uint32_t master = 1;
    uint32_t pcm = 0;
    switch (workMode) {
        case 0: master = 0; break;
        case 1: master = 1; break;
        case 2:
        case 3: master = 1; pcm = 1; break;
        case 4:
        case 5: master = 0; pcm = 1; break;
        default: printf("SAMPLE_Tlv320_CfgAudio(), not support workmode:%d\n\n", workMode); break;
    }

    const int fd = device.open(setup.path, O_RDWR);
    if (fd < 0) {
        printf("can't open tlv320,%s\n", setup.path);
        return -1;
    }
    Tlv320Ctrl c{0, 0, 0};
    auto cmd = [&](unsigned long request) { return device.ioctl(fd, request, &c); };
    auto fail = [&](const char* info) {
        setup.report(info);
        device.close(fd);
        return -1;
    };

    c.Chip(setup.chip);
    if (cmd(51) != 0) setup.report("tlv320aic31 reset failed");
    c.sampleRate = static_cast<uint32_t>(sampleRate);
    c.Master(master);
    c.Family441(rate.family441);
    c.RateCode(rate.code);
    cmd(36);
    c.TransferMode(pcm);
    if (cmd(52) != 0) return fail("set tlv320aic31 trans_mode err");
    if (cmd(34) != 0) return fail("ioctl err1");
    if (cmd(33) != 0) return fail("ioctl err2");

    c.Route(0);
    c.Level(0);
    cmd(37);
    cmd(38);
    c.Power(1);
    cmd(39);
    if (setup.powerDownAboveI2sSlave ? workMode > 1 : pcm != 0) c.Power(0);
    cmd(40);
    if (workMode == 2 || workMode == 4) {
        c.dataOffset = 1;
        cmd(53);
    } else if (workMode == 3 || workMode == 5) {
        c.dataOffset = 0;
        cmd(53);
    }
    c.DataLength(0);
    cmd(35);

    c.Route(1);
    c.Level(0);
    cmd(22);
    cmd(25);
    c.Route(1);
    c.Power(1);
    c.Level(setup.mixLevel);
    cmd(23);
    cmd(32);
    c.Route(0);
    c.Level(setup.inputGain);
    cmd(48);
    cmd(49);
    c.Level(setup.firstInput);
    cmd(0);
    cmd(1);
    c.Level(setup.secondInput);
    c.Power(1);
    cmd(setup.secondInputCommands[0]);
    cmd(setup.secondInputCommands[1]);
    c.Route(1);
    c.Power(1);
    c.Level(9);
    cmd(8);
    cmd(17);

    device.close(fd);
    setup.done(setup.path, master, workMode, sampleRate);
    return 0;
}
