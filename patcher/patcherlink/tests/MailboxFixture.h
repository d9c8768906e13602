#pragma once
// Fixture of the mailbox tests: a private runtime folder (so each test starts from a fresh
// block), the library loaded by path and bound by name, and a raw view of the block for
// tests that inspect or spoil it.
#include "common/sys/SharedMemory.h"
#include "common/sys/tests/CrossProcessFixture.h"
#include "patcher/patcherlink/PatcherLinkSpace.h"
#include "patcher/patcherlink/testhelpers/LinkApi.h"
#include "tests/support/BuiltFile.h"

#include <string>
#include <deque>
#include <vector>

class MailboxTest : public CrossProcessTest {
protected:
    void SetUp() override
    {
        CrossProcessTest::SetUp();
        std::string error;
        ASSERT_TRUE(api.Load(QV_PATCHERLINK_SO, &error)) << error;
    }

    void TearDown() override
    {
        for (auto*& h : m_handles) {
            if (h)
                api.Shutdown(&h);
        }
        raw.Close();
        CrossProcessTest::TearDown();
    }

    TQVPatcherLinkHandle*& Open(int side, std::uint32_t window = 0)
    {
        m_handles.push_back(nullptr);
        EXPECT_EQ(api.Initialize(&m_handles.back(), side, window), 0);
        return m_handles.back();
    }

    // The block as the library sees it (after some handle has opened it).
    unsigned char* Raw()
    {
        if (!raw.IsOpen()) {
            EXPECT_TRUE(raw.Open(qvpatcher::kSpaceName, qvpatcher::kSpaceSize));
        }
        return static_cast<unsigned char*>(raw.Data());
    }

    struct Read {
        int rc = 0;
        std::vector<TQVPatcherLinkLog> records;
        std::vector<unsigned char> buffer;
    };
    Read ReadAll(TQVPatcherLinkHandle* h, std::size_t size = QVPATCHERLINK_READ_ALL_SIZE)
    {
        Read r;
        r.buffer.resize(size);
        TQVPatcherLinkLog* records = nullptr;
        int count = -1;
        r.rc = api.ReadLog(h, r.buffer.data(), r.buffer.size(), &records, &count);
        r.records.assign(records, records + count);
        return r;
    }

    mailboxtest::LinkApi api;
    qvsys::CSharedMemory raw;

private:
    std::deque<TQVPatcherLinkHandle*> m_handles; // stable addresses for Open()
};
