#include "drivers/kwp/miu1.h"

#include "drivers/kwp/miug3.h"
#include "drivers/kwp/miug3_catalogue.h"

namespace korvex {

namespace {

// The MIUG3 row of an id.
constexpr const CatalogueRow& G3(int id) {
  return kMiug3Rows[id];
}
// The MIUG3 row of an id, listed as "Unknown" + its LID.
constexpr CatalogueRow G3ByLid(int id) {
  return G3(id).ListedByLid();
}

constexpr CatalogueRow kMiu1Rows[] = {
    {},
    // 1 to 13 as MIUG3, with other decimals, divisors and no diagram for some
    G3(1),
    G3(2),
    G3(3),
    G3(4),
    G3(5),
    G3(6).Decimals(2),
    G3(7),
    G3(8).NoGraph(),
    G3(9).NoGraph(),
    G3(10).Divisor(100).NoGraph(),
    G3(11).Divisor(100).NoGraph(),
    G3(12),
    G3(13).Decimals(2),
    // 14 to 46
    G3(16),
    G3(17),
    G3(18),
    G3(19),
    G3(15).Named("Value_26"),
    NameOnly("Value_56"),
    NameOnly("Value_57"),
    G3(22),
    G3(23),
    G3(24),
    G3(25),
    G3(26),
    G3(27),
    G3(28),
    G3(29),
    G3(30),
    G3(31),
    G3(32),
    G3(33),
    G3(34),
    G3(35),
    G3(36),
    G3(37),
    G3(38),
    G3(39),
    G3(40),
    NameOnly("Value_70"),
    G3(42),
    G3(43),
    G3(44),
    G3(45),
    G3(46),
    G3(47),
    // 47 to 87: LIDs without a known meaning
    G3(48),
    G3(49),
    G3(50),
    G3(51),
    G3(52),
    G3(53),
    G3(54),
    G3(55),
    G3(56),  // 3B to 44
    G3(57),
    G3(58),
    G3(59),
    G3(60),
    G3(61),
    G3(62),
    G3(63),
    G3(64),
    G3(65),                            // 4D to 59
    G3ByLid(20).WithWidth(Width::U8),  // 5A
    G3ByLid(21).WithWidth(Width::U8),  // 5B
    G3(66),
    G3(67),
    G3(68),       // 5D to 5F
    G3ByLid(14),  // 63
    G3(69),
    G3(70),
    G3(71),  // 64 to 66
    G3(72).Offset(0).Unit(""),
    G3(73).Offset(0).Unit(""),
    G3(74).Offset(0).Unit(""),  // 67 to 69
    G3(75),
    G3(76),
    G3(77),
    G3(78),
    G3(79),                        // 6D to 71
    G3(80).WithWidth(Width::U24),  // 73
    G3(81),
    G3(82),
    G3(83),
    G3(84),                        // 74 to 7C
    G3(85).Flag(kRowNoProcedure),  // 7D
};
static_assert(std::size(kMiu1Rows) == 88, "MIU1 ids 0 to 87");

}  // namespace

// Throttle self-learning asks for the results right after the start.
const KwpDriverRow kMiu1Driver = MiuDriverRow(
    "MIU1", link_rows::Miu("MIU1", KeepAliveRule::IdleOnly), kMiu1Rows, "_MIU1_StoredData.bin", 0);

}  // namespace korvex
