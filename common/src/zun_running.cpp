/*
 * Assigns all 16 bytes at once; memmove also permits self-assignment.
 */
#include "oskora/common/zun_running.h"

#include <cstring>

CZunRunning& CZunRunning::operator=(const CZunRunning& other) {
  std::memmove(m_data, other.m_data, sizeof m_data);
  return *this;
}
