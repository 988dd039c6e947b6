// The processor count's parts: a CPU quota in whole processors, the cgroup
// reader on fixture trees of cgroup v1 and v2 files, and the affinity count
// bounded by the quota.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads.hpp"
#include "support/test_support.hpp"

namespace zor::platform {
namespace {

TEST(Processors, QuotaCountsEveryProcessorItTouches) {
  const struct {
    long quota;
    long period;
    long processors;
  } cases[] = {
      {250000, 100000, 3},  // 2.5 processors: 3, not 2
      {200000, 100000, 2},  {200001, 100000, 3}, {50000, 100000, 1},
      {1, 100000, 1},       {-1, 100000, 0},     {100000, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(processors_for_quota(c.quota, c.period), c.processors) << c.quota;
}

TEST(Processors, AffinityIsBoundedByTheQuotaOnly) {
  EXPECT_EQ(usable_cpus_from(15, 3), 3);
  EXPECT_EQ(usable_cpus_from(2, 3), 2);
  EXPECT_EQ(usable_cpus_from(3, 3), 3);
  EXPECT_EQ(usable_cpus_from(15, 0), 15);
  EXPECT_EQ(usable_cpus_from(0, 4), 4);
  EXPECT_EQ(usable_cpus_from(0, 0), 1);
}

// A fixture tree: each pair is a path under the root and its text.
using Files = std::vector<std::pair<std::string, std::string>>;

long limit_of(const std::string& root, const Files& files) {
  std::filesystem::remove_all(root);
  for (const auto& [path, text] : files) {
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  return cgroup_cpu_limit(root.c_str());
}

TEST(Processors, CgroupQuotaOfTheProcesssOwnGroupAndThoseAbove) {
  const test::TempWorkDir dir(false);
  const std::string root = dir.path() + "/root";
  const struct {
    const char* name;
    Files files;
    long limit;
  } cases[] = {
      {"v2, 2.5 processors in a sub-group",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "250000 100000\n"}},
       3},
      {"v2, the group above is tighter",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/a/cpu.max", "150000 100000\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}},
       2},
      {"v2, the root group's own",
       {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3},
      {"v2, no quota anywhere",
       {{"/proc/self/cgroup", "0::/a\n"},
        {"/sys/fs/cgroup/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
       0},
      {"v1, 2.5 processors in a sub-group of cpu,cpuacct",
       {{"/proc/self/cgroup", "12:memory:/sub\n11:cpu,cpuacct:/sub\n0::/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/sub/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/sub/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1, the group's folder not visible: the mount's own quota",
       {{"/proc/self/cgroup", "4:cpu:/docker/abc\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "150000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, a quota of a controller other than cpu",
       {{"/proc/self/cgroup", "3:cpuacct:/\n"},
        {"/sys/fs/cgroup/cpuacct/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no /proc/self/cgroup", {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_of(root, c.files), c.limit) << c.name;
}

}  // namespace
}  // namespace zor::platform
