#include "spi.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "devices.h"

std::atomic<int> spiFd{-1};

namespace {

uint32_t m_speed = 15000000;
uint8_t m_bits = 8;
uint8_t m_cs_change = 0;
uint8_t rxbuffer[1048576];

constexpr int kChunk = 4096;

int FailInit(const char* what) {
    printf("%s", what);
    fflush(stdout);
    platform::DeviceClose(spiFd);
    spiFd = -1;
    return -1;
}

}  // namespace

int spi_init(const char* devname, uint8_t bits, uint32_t speed, uint8_t cs_change) {
    m_bits = bits;
    m_speed = speed;
    m_cs_change = cs_change;
    spiFd = platform::DeviceOpen(devname, O_RDWR);
    if (spiFd < 0) {
        perror("open dev:");
        return -1;
    }
    uint8_t mode = SPI_MODE_0;
    if (platform::DeviceIoctl(spiFd, SPI_IOC_WR_MODE, &mode) < 0) return FailInit("can't set spi mode");
    if (platform::DeviceIoctl(spiFd, SPI_IOC_RD_MODE, &mode) < 0) return FailInit("can't get spi mode");
    if (platform::DeviceIoctl(spiFd, SPI_IOC_WR_BITS_PER_WORD, &m_bits) < 0) return FailInit("can't set bits per word");
    if (platform::DeviceIoctl(spiFd, SPI_IOC_RD_BITS_PER_WORD, &m_bits) < 0) return FailInit("can't get bits per word");
    if (platform::DeviceIoctl(spiFd, SPI_IOC_WR_MAX_SPEED_HZ, &m_speed) < 0) return FailInit("can't set max speed hz");
    if (platform::DeviceIoctl(spiFd, SPI_IOC_RD_MAX_SPEED_HZ, &m_speed) < 0) return FailInit("can't get max speed hz");
    printf("spi mode: 0x%x\n", mode);
    printf("bits per word: %d\n", m_bits);
    printf("max speed: %d Hz (%d KHz)\n", static_cast<int>(m_speed), static_cast<int>(m_speed / 1000));
    return 0;
}

int spi_transfer(uint8_t* txbuf, uint8_t* rxbuf, int bytes) {
    int status = -1;
    for (int done = 0; done < bytes; done += kChunk) {
        int len = bytes - done < kChunk ? bytes - done : kChunk;
        spi_ioc_transfer tr;
        std::memset(&tr, 0, sizeof tr);
        tr.tx_buf = reinterpret_cast<uintptr_t>(txbuf + done);
        tr.rx_buf = reinterpret_cast<uintptr_t>(rxbuf);
        tr.len = static_cast<uint32_t>(len);
        tr.cs_change = m_cs_change;
        status = platform::DeviceIoctl(spiFd, SPI_IOC_MESSAGE(1), &tr);
        if (status < 0) perror("SPI_IOC_MESSAGE");
    }
    return status;
}

int spi_write(uint8_t* buffer, int length) { return spi_transfer(buffer, rxbuffer, length); }

int spi_destroy() {
    if (spiFd >= 0) {
        platform::DeviceClose(spiFd);
        spiFd = -1;
    }
    return 0;
}
