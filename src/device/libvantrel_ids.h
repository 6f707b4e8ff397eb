// USB identity of the instruments this library talks to. The product
// identifiers are the two the device family is built with; they are kept here
// and nowhere else in the station (the udev rule in packaging/ lists the same
// values, and a test checks that it does).
#pragma once

#include <cstdint>

constexpr uint16_t LIBVANTREL_VENDOR_ID = 0x04D8;
constexpr uint16_t LIBVANTREL_PRODUCT_ID_A = 0xF5C8;
constexpr uint16_t LIBVANTREL_PRODUCT_ID_B = 0xF5C9;

inline bool libvantrel_is_compatible(uint16_t vendor, uint16_t product) {
  return vendor == LIBVANTREL_VENDOR_ID && (product == LIBVANTREL_PRODUCT_ID_A || product == LIBVANTREL_PRODUCT_ID_B);
}
