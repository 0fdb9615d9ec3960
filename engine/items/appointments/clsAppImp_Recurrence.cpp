// The series part of the appointment compare: the recurrence pattern, then
// the exceptions, of which only those still to come are brought up.
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"

namespace tov {

// Compares the two patterns field by field and stops at the first difference, which goes to
// ProcessPropDiff with its label. One call therefore brings up at most one difference, and the
// order of the tests decides which.
bool clsAppImp::CheckAppRecPattern() {
  bool handled = false;
  try {
    Log("clsAppImp.CheckAppRecPattern runs");
    const ol::RecurrencePattern here = moItemFound.GetRecurrencePattern();
    const ol::RecurrencePattern there = moItem.GetRecurrencePattern();
    msExplDiff = Text(718, msKind);
    auto differs = [&](int16_t label, const Variant& a, const Variant& b) {
      // Set before the call, so that an error thrown inside ProcessPropDiff still makes the catch
      // block return true.
      handled = true;
      ProcessPropDiff(moItemFound, moItem, Text(label), a, b, 0);
      return true;
    };
    // The && keeps equal numbers from reaching differs, so the result is true only after a
    // difference was passed on.
    auto number = [&](int16_t label, int32_t a, int32_t b) {
      return a != b && differs(label, Variant(a), Variant(b));
    };
    if (here.PatternStartDate() != there.PatternStartDate())
      return differs(722, Variant(here.PatternStartDate()), Variant(there.PatternStartDate()));
    // Must come before the count and end date: once past this test both sides have the same flag,
    // and asking one of them is enough below.
    if (here.NoEndDate() != there.NoEndDate())
      return differs(723, Variant(here.NoEndDate()), Variant(there.NoEndDate()));
    // Without an end the count and the end date mean nothing.
    if (!here.NoEndDate()) {
      if (number(725, here.Occurrences(), there.Occurrences())) return true;
      if (here.PatternEndDate() != there.PatternEndDate())
        return differs(724, Variant(here.PatternEndDate()), Variant(there.PatternEndDate()));
    }
    // The || chain stops at the first hit. If day of month is 5 against 6 and the interval 1
    // against 2, only label 728 is brought up.
    if (number(726, here.RecurrenceType(), there.RecurrenceType()) ||
        number(727, here.Instance(), there.Instance()) ||
        number(728, here.DayOfMonth(), there.DayOfMonth()) ||
        number(729, here.DayOfWeekMask(), there.DayOfWeekMask()) ||
        number(730, here.MonthOfYear(), there.MonthOfYear()) ||
        number(731, here.Interval(), there.Interval()))
      return true;
    // Regenerate is read for tasks only; for other items it is left out of the compare.
    if (mbIsTask && here.Regenerate() != there.Regenerate())
      return differs(767, Variant(here.Regenerate()), Variant(there.Regenerate()));
    return false;
  } catch (const Error& e) {
    Report(e, "clsAppImpessor.CheckAppRecPattern", 0);
    return handled;
  }
}

// Lists of equal length are compared pair by pair, and false means no pair led to a handled
// difference. With unequal lengths one extra exception is picked and the result is true, even if
// that exception is already over and nothing is shown.
bool clsAppImp::CheckAppExceptions() {
  bool result = false;
  // Marks the phase for the error log: 1 comparing pairs, 2 searching for the extra exception, 3
  // handling it.
  int16_t step = 0;
  try {
    Log("clsAppImp.CheckAppExceptions runs");
    const ol::Exceptions here = moItemFound.GetRecurrencePattern().Exceptions();
    const ol::Exceptions there = moItem.GetRecurrencePattern().Exceptions();
    const int32_t n_here = here.Count(), n_there = there.Count();
    if (n_here == 0 && n_there == 0) return false;
    // Read once, so that all exceptions are judged against the same moment.
    const Date now = g_.machine().clock().Now();
    const std::string& locale = g_.machine().Locale();
    using os::date::UserForm;
    // Call this only for an exception that is not deleted, since a deleted one has no appointment
    // item to give. The callers below test Deleted() first.
    auto occurrence = [](const ol::Exception& e) {
      return ol::mapi::Message::From(e.AppointmentItem());
    };
    // The end counts, not the start: at 9:30 an appointment from 9:00 to 10:00 is still to come,
    // while one ending exactly now is over.
    auto ends_later = [&](const ol::mapi::Message& m) { return m.Get("End").ToDate() > now; };
    auto time_of = [&](const ol::mapi::Message& m, const char* name) {
      return os::date::FormatUser(m.Get(name).ToDate(), UserForm::ShortTime, locale);
    };
    auto tail = [&](const ol::mapi::Message& m) {
      return Text(746) + time_of(m, "Start") + Text(747) + time_of(m, "End");
    };
    // A deleted occurrence: its planned date with the times of the one
    // described.
    auto deleted_text = [&](const ol::mapi::Message& m, Date planned) {
      return clsAppProcessor::RemovePrefix(m.Subject()) + Text(753) +
             os::date::FormatUser(planned, UserForm::GeneralDate, locale) + tail(m);
    };
    auto changed_text = [&](const ol::mapi::Message& m) {
      return clsAppProcessor::RemovePrefix(m.Subject()) + Text(753) +
             os::date::FormatUser(m.Get("Start").ToDate(), UserForm::ShortDate, locale) + tail(m);
    };
    auto log = [&](const std::string& what) { CmpLog("clsAppImp.CheckAppExceptions: " + what); };

    if (n_here == n_there) {
      step = 1;
      for (int32_t i = 1; i <= n_here; ++i) {
        const ol::Exception eh = here.Item(i), et = there.Item(i);
        if (eh.Deleted() && !et.Deleted()) {
          const ol::mapi::Message occ = occurrence(et);
          const Date planned = eh.OriginalDate();
          // Either test is enough. An occurrence planned for 3 May but moved to 10 May on the
          // other side still counts on 5 May, because its end lies ahead.
          if (planned > now || ends_later(occ)) {
            log("future exception deleted on this computer");
            // Set before ProcessPropDiff, so an error in there still returns true.
            result = true;
            ProcessPropDiff(moItemFound, occ, "", Variant(planned),
                            Variant(deleted_text(occ, planned)), 5);
            return true;
          }
        } else if (!eh.Deleted() && et.Deleted()) {
          const ol::mapi::Message occ = occurrence(eh);
          const Date planned = et.OriginalDate();
          if (planned > now || ends_later(occ)) {
            log("future exception deleted on other computer");
            result = true;
            ProcessPropDiff(occ, moItemFound, "", Variant(deleted_text(occ, planned)),
                            Variant(planned), 6);
            return true;
          }
        } else if (!eh.Deleted()) {
          // Pairs deleted on both sides never get here and need no compare. One side still to come
          // is enough, as the other may have been moved into the past.
          const ol::mapi::Message oh = occurrence(eh), ot = occurrence(et);
          if (ends_later(oh) || ends_later(ot)) {
            log("properties of future exception " + std::to_string(i) + " will be compared");
            if (CheckAppProperties(oh, ot, true)) return true;
          }
        }
      }
      return false;
    }

    // One side has more: find the first extra one, the rest waits for the
    // next compare.
    step = 2;
    const bool more_here = n_here > n_there;
    const ol::Exceptions& longer = more_here ? here : there;
    const ol::Exceptions& shorter = more_here ? there : here;
    const int32_t n_short = more_here ? n_there : n_here;
    int32_t extra = 0;
    // Looks for the place where the longer list is shifted by one. With 1, 8, 15 against 1, 15,
    // position 2 differs and the longer list's third date equals 15, so extra is 2. Item(i + 1)
    // stays in range because the longer list has at least one entry more.
    for (int32_t i = 1; i <= n_short && extra == 0; ++i) {
      const Date d_long = longer.Item(i).OriginalDate(), d_short = shorter.Item(i).OriginalDate();
      if (d_long != d_short && longer.Item(i + 1).OriginalDate() == d_short) extra = i;
    }
    // Has to be worked out before extra gets its fallback, since 0 still means "no shift found"
    // here. With 1, 8, 15 against 1, 8, extra becomes 3 and counterpart 2.
    const int32_t counterpart = extra != 0 ? extra : n_short;
    if (extra == 0) extra = more_here ? n_here : n_there;
    const ol::Exception ex = longer.Item(extra);
    step = 3;
    result = true;
    if (ex.Deleted()) {
      // Zero happens only when the shorter list is empty; items count from 1, so there is no
      // neighbour to lend its subject and times to the text.
      if (counterpart == 0) return true;
      const ol::Exception other = shorter.Item(counterpart);
      const ol::mapi::Message occ = other.Deleted() ? moItemFound : occurrence(other);
      const Date planned = ex.OriginalDate();
      if (planned > now || ends_later(occ)) {
        if (more_here) {
          log("future exception has been deleted on this computer");
          ProcessPropDiff(moItemFound, occ, "", Variant(planned),
                          Variant(deleted_text(occ, planned)), 5);
        } else {
          log("future exception has been deleted on the other computer");
          ProcessPropDiff(occ, moItemFound, "", Variant(deleted_text(occ, planned)),
                          Variant(planned), 6);
        }
      }
      return true;
    }
    const ol::mapi::Message occ = occurrence(ex);
    // The extra exception is a changed occurrence here, described by its own start. The side
    // lacking it gets an empty Variant.
    if (ends_later(occ)) {
      if (more_here) {
        log("future exception has been deleted on other computer");
        ProcessPropDiff(occ, moItem, "", Variant(changed_text(occ)), Variant(), 1);
      } else {
        log("future exception has been created on the other computer");
        ProcessPropDiff(moItemFound, occ, "", Variant(), Variant(changed_text(occ)), 2);
      }
    }
    return true;
  } catch (const Error& e) {
    CmpLog("clsAppImp.CheckAppExceptions: error#(NS) " + std::to_string(e.Number()) + " " +
           e.Description() + " linenr: " + std::to_string(step));
    // Still false if the error came while pairs were being compared, true once a difference or an
    // extra exception was being handled.
    return result;
  }
}

}  // namespace tov
