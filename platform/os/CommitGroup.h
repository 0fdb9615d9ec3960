// One machine's group commit: the engine's writes to its stores (the
// registry, the groupware store, the metadata database) during one turn of
// the message loop go into one open transaction per store, committed
// together at the end of the turn, or earlier at a barrier: before any
// effect outside the stores that depends on what they hold (a file written,
// renamed or deleted, a window shown). A crash drops what is open; the
// engine then stands where its last barrier left it.
//
// A write made outside a turn of a grouped program (the person's own saves
// in the host, a test's set-up) commits at once, as it always did; one made
// while a group is open first commits the group.
#pragma once

#include <vector>

namespace tov::os {

class CommitGroup {
 public:
  // A store that keeps a transaction open across the writes of a turn.
  class Member {
   public:
    // Commits the open transaction, synced to disk; nothing when none is
    // open. Raises what the store raises on a failed commit.
    virtual void CommitOpenGroup() = 0;

   protected:
    ~Member() = default;
  };

  // Barrier order: the registry's ID counters first, then the store whose
  // items use them, then the metadata database that refers to the items;
  // last the logs, whose lines tell what the stores now hold.
  enum Order : int { kRegistry = 0, kStore = 1, kMetadata = 2, kLogs = 3 };

  CommitGroup() = default;
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  void Join(Member* member, Order order);
  void Leave(Member* member);

  // Whether the code running now is a grouped program's turn: its writes
  // join the open group.
  bool InTurn() const { return !turns_.empty() && turns_.back(); }

  // Commits every member's open transaction, in barrier order.
  void Barrier();
  // The program pauses inside a turn (a sleep, a window it waits on): the
  // logs write what they hold; the stores keep their group open.
  void Pause();

  // A delivery of the loop: grouped (the engine's timers and events) or not.
  // The outermost grouped turn's end commits the group.
  class Turn {
   public:
    Turn(CommitGroup* group, bool grouped);
    // Unwinding without End: the group is committed all the same, its
    // failure dropped (every save in it succeeded on its own).
    ~Turn();
    // Ends the turn; the outermost grouped one commits, raising what the
    // commit raises.
    void End();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    CommitGroup* group_;
    bool grouped_;
    bool ended_ = false;
  };

 private:
  struct Entry {
    Member* member;
    Order order;
  };
  std::vector<Entry> members_;
  std::vector<bool> turns_;
};

}  // namespace tov::os
