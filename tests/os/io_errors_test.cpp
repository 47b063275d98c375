// The failures a test cannot make the host produce on demand (a full disk, a quota, too many
// open files), checked at the mapping itself.
#include "platform/own/os/io_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/own/api/errors.h"

namespace morvanite::testing {
namespace {

using namespace os;

TEST(IoErrors, WriteFailuresTellAFullMediumFromOtherFaults) {
  EXPECT_EQ(WriteErrorResult(ENOSPC), STG_E_MEDIUMFULL);
  EXPECT_EQ(WriteErrorResult(EDQUOT), STG_E_MEDIUMFULL);
  EXPECT_EQ(WriteErrorResult(EIO), STG_E_WRITEFAULT);
  EXPECT_EQ(WriteErrorResult(EFBIG), STG_E_WRITEFAULT);
}

TEST(IoErrors, OpenFailures) {
  EXPECT_EQ(OpenErrorResult(EMFILE), STG_E_TOOMANYOPENFILES);
  EXPECT_EQ(OpenErrorResult(ENFILE), STG_E_TOOMANYOPENFILES);
  EXPECT_EQ(OpenErrorResult(EROFS), STG_E_ACCESSDENIED);
  EXPECT_EQ(OpenErrorResult(EACCES), STG_E_ACCESSDENIED);
  EXPECT_EQ(OpenErrorResult(ENOSPC), STG_E_MEDIUMFULL);
  EXPECT_EQ(OpenErrorResult(ENOMEM), E_OUTOFMEMORY);
}

}  // namespace
}  // namespace morvanite::testing
