/*
 * Adapts the read buffer's size to how full the last read was.
 */
#include "streaming/server/receive_buffer.h"

#include <algorithm>

std::uint8_t* CReceiveBuffer::Prepare() {
  if (m_allocated != m_size) {
    m_data.reset(new std::uint8_t[static_cast<std::size_t>(m_size)]);
    m_allocated = m_size;
  }
  return m_data.get();
}

void CReceiveBuffer::OnRead(int bytes) {
  // At 1024 bytes, a read of 1024 gives 2048, one of 256 gives 512.
  if (bytes >= m_size) m_size = std::min(2 * m_size, kLargest);
  else if (bytes <= m_size / 4) m_size = std::max(m_size / 2, kSmallest);
}
