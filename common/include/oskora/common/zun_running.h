/*
 * Declares a fixed 16-byte value that starts zeroed and is copied whole by assignment.
 */
#pragma once

// A plain 16-byte record.
class CZunRunning {
 public:
  CZunRunning() = default;
  CZunRunning(const CZunRunning&) = default;
  CZunRunning& operator=(const CZunRunning& other);

  unsigned char m_data[16] = {};
};

static_assert(sizeof(CZunRunning) == 16, "CZunRunning is 16 bytes");
