// The contract between the poller and a meter plug-in library: the record the
// poller attaches to a meter's tree node, and the plug-in's entry points.
// Included by both sides; they must be built with the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

class QLabel;
class QTreeWidgetItem;
class TVgNetCommunication;

// The poller's callback that enables (true) or disables (false) its tree.
struct TOnTreeEnable {
    void (*code)(void* data, bool enable);
    void* data;
};

#pragma pack(push, 1)
// One meter node's record, byte-packed in this field order. Strings are
// zero-terminated UTF-8 owned by the poller (null for an empty string); the
// plug-in reads Serial, PathBaza, HourLog and StatusLabel, and keeps copies.
struct TTreeInfo {
    void* Header;  // reserved, null
    uint8_t DeviceType;
    uint8_t NetAddress;
    const char* Serial;
    const char* PcPort;
    const char* PathBaza;
    uint8_t Reserved[8];
    TOnTreeEnable OnTreeEnable;
    int32_t ConnectType;
    const char* TelephoneNumber;
    const char* WindowsClass;
    const char* WindowsName;
    uint8_t HourLog;
    uint8_t Padding;
    QLabel* StatusLabel;
};
#pragma pack(pop)

static_assert(offsetof(TTreeInfo, DeviceType) == sizeof(void*));
static_assert(offsetof(TTreeInfo, OnTreeEnable) == sizeof(void*) + 2 + 3 * sizeof(void*) + 8);
static_assert(offsetof(TTreeInfo, HourLog) == offsetof(TTreeInfo, ConnectType) + 4 + 3 * sizeof(void*));
static_assert(sizeof(TTreeInfo) == offsetof(TTreeInfo, StatusLabel) + sizeof(void*));

// The node's data(0, Qt::UserRole) holds the TTreeInfo* as quintptr.
constexpr int kTreeInfoRole = 0x0100;  // Qt::UserRole

extern "C" {
// The device type's display name, UTF-8, owned by the library.
typedef const char* (*TDeviceNameProc)();
typedef void (*TTestDeviceProc)(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess);
typedef void (*TUpDateBazaProc)(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess,
                                uint8_t interactive, uint8_t closeWhenDone);
typedef void (*TUpDateCloseProc)();
}
