// Worker threads for one engine call: started by the call and joined before
// it returns, so no thread of the library outlives the call that needed it.
#pragma once

#include "platform/threads.hpp"

namespace zor::engine {

namespace detail {

template <typename Job, typename Combine>
struct TreeNode {
  const Job* job;
  const Combine* combine;
  int count;
  int k;
};

template <typename Job, typename Combine>
void run_worker_tree(int k, int count, const Job& job, const Combine& combine);

template <typename Job, typename Combine>
void run_tree_node(void* node) {
  const auto& n = *static_cast<const TreeNode<Job, Combine>*>(node);
  run_worker_tree(n.k, n.count, *n.job, *n.combine);
}

// Worker k starts workers 2k + 1 and 2k + 2 (when below count) before its
// own job, so the threads start in a tree instead of one after another from
// the calling thread, then joins them after its job and calls
// combine(k, child) for each, so results are gathered up the tree too. A
// worker whose thread cannot be started is run by its parent after the
// parent's own job.
template <typename Job, typename Combine>
void run_worker_tree(int k, int count, const Job& job, const Combine& combine) {
  const int children[2] = {2 * k + 1, 2 * k + 2};
  TreeNode<Job, Combine> nodes[2] = {{&job, &combine, count, children[0]}, {&job, &combine, count, children[1]}};
  platform::Thread threads[2];
  bool started[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (children[i] < count) started[i] = threads[i].start(run_tree_node<Job, Combine>, &nodes[i]);
  }
  job(k);
  for (int i = 0; i < 2; ++i) {
    if (children[i] < count && !started[i]) run_worker_tree(children[i], count, job, combine);
  }
  for (int i = 0; i < 2; ++i) {
    threads[i].join();
    if (children[i] < count) combine(k, children[i]);
  }
}

}  // namespace detail

// Runs job(k) for k = 0 to count - 1 and returns when all have returned:
// job 0 on the calling thread, every other job on a thread of its own.
// Jobs share their work out among themselves (a job may find none left), so
// the results never depend on how many threads started or when. combine(k,
// j) folds the results of worker j (and of those folded into it) into
// worker k's, after both have ended; what reaches worker 0 holds them all.
template <typename Job, typename Combine>
void run_workers(int count, const Job& job, const Combine& combine) {
  detail::run_worker_tree(0, count, job, combine);
}

template <typename Job>
void run_workers(int count, const Job& job) {
  run_workers(count, job, [](int, int) {});
}

}  // namespace zor::engine
