/*
 * Wraps each real hash in one that sleeps before passing an update on, leaving the digest itself
 * unchanged. The wrappers share one atomic counter with the SlowHashing that started them, so it
 * can be read while another thread hashes, and a hash may outlive its starter.
 */
#include "slow_hashing.h"

#include <thread>

namespace testsupport {
namespace {

class SlowSha256 : public receiver::Hash {
public:
    SlowSha256(std::unique_ptr<receiver::Hash> real, std::chrono::milliseconds delay,
               std::shared_ptr<std::atomic<long>> delayed)
        : m_real(std::move(real)), m_delay(delay), m_delayed(std::move(delayed))
    {
    }

    void update(const void* data, std::size_t size) override
    {
        std::this_thread::sleep_for(m_delay);
        ++*m_delayed;
        m_real->update(data, size);
    }

    std::optional<std::array<std::uint8_t, 32>> finish() override { return m_real->finish(); }

private:
    std::unique_ptr<receiver::Hash> m_real;
    std::chrono::milliseconds m_delay;
    std::shared_ptr<std::atomic<long>> m_delayed;
};

} // namespace

SlowHashing::SlowHashing(std::chrono::milliseconds delay) : m_delay(delay) {}

std::unique_ptr<receiver::Hash> SlowHashing::start()
{
    std::unique_ptr<receiver::Hash> real = receiver::libcrypto().start();
    // A failed start is passed on as null, since a wrapper needs a real hash to forward to.
    if (!real)
        return nullptr;
    return std::make_unique<SlowSha256>(std::move(real), m_delay, m_delayed);
}

} // namespace testsupport
