#pragma once

// The VCXO's DAC: which board wires it how (SPI controller or three GPIO
// lines), the pin set-up and the 10-bit write.

#include <cstdint>

struct muxctrl_reg {
    uint32_t addr;  // 0: nothing to write
    uint32_t val;
};

struct gpio_dir {
    uint32_t addr;  // 0: nothing to set
    uint32_t val;   // bits made outputs
};

struct gpio_reg {
    uint32_t addr;  // data register of the line
    uint32_t lval;
    uint32_t hval;
};

struct DAControl {
    muxctrl_reg mux_syn, mux_clk, mux_din;
    gpio_dir dir_syn, dir_clk, dir_din;
    gpio_reg syn, clk, din;
    bool isSPI;
    char spi_dev[20];
    uint32_t spi_bits;
    uint32_t spi_speed;
    uint32_t spi_cs;  // cs_change of every transfer
};

extern DAControl dac;

// Finds the board (the "board" of /version/hardware_info) and fills `dac`;
// 1 when found, 0 otherwise.
int DAC_Init();
// DAC_Init, then the pin multiplexing and directions or the SPI device.
// Ends the process with status 1 when the board is unknown.
void InitGPIO();
// Writes `rate`, limited to 1..1023, to the DAC.
void SetVCXO(int rate);
