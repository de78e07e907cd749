// The generated document of the benchmarks: a large keyed catalog (items
// keyed by id, groups of entries keyed by key) in three versions with
// scattered edits, insertions, deletions and reorders on each side, and the
// rules that identify its elements. Deterministic: the same arguments give
// the same bytes.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rules/database.h"

namespace keyed_catalog {

struct Item {
  std::string id, sku, status, updated, name, currency, price;
  int owner = 0;  // the side allowed to change it: 0 local, 1 remote
};
struct Entry {
  std::string key, value;
};
struct Group {
  std::string id;
  std::vector<Entry> entries;
  int owner = 0;
};
struct Doc {
  std::vector<Item> items;
  std::vector<Group> groups;
};

inline std::string pad(long n, int width) {
  std::string s = std::to_string(n);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

inline const char* kWords[] = {"lorem",      "ipsum",  "dolor", "sit",   "amet",    "consectetur",
                               "adipiscing", "elit",   "sed",   "do",    "eiusmod", "tempor",
                               "incididunt", "labore", "magna", "aliqua"};

inline std::string words(std::mt19937& rng, int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    if (i) out += ' ';
    out += kWords[rng() % 16];
  }
  return out;
}

inline Item newItem(std::mt19937& rng, const std::string& id) {
  return Item{id,
              "SKU-" + id + "-" + std::to_string(rng() % 100),
              "active",
              "2024-05-0" + std::to_string(1 + rng() % 9),
              "Product " + id + " " + words(rng, 12),
              rng() % 2 ? "EUR" : "USD",
              std::to_string(rng() % 10000) + "." + pad(rng() % 100, 2)};
}

inline Doc baseDoc(int items, int groups, int entries) {
  std::mt19937 rng(42);
  Doc d;
  for (int i = 0; i < items; i++) {
    d.items.push_back(newItem(rng, "i" + pad(i, 6)));
    d.items.back().owner = i % 2;
  }
  for (int g = 0; g < groups; g++) {
    Group gr{"g" + pad(g, 4), {}, g % 2};
    for (int e = 0; e < entries; e++) {
      // Appended rather than "k" + ...: g++ 12 warns falsely (-Wrestrict)
      // about a literal prefixed to a temporary string.
      std::string key = gr.id;
      key[0] = 'k';
      key += '-';
      key += pad(e, 3);
      gr.entries.push_back(Entry{std::move(key), words(rng, 10)});
    }
    d.groups.push_back(std::move(gr));
  }
  return d;
}

inline std::string render(const Doc& d) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"1\">\n  <items>\n";
  for (const Item& it : d.items) {
    out += "    <item id=\"" + it.id + "\" sku=\"" + it.sku + "\" status=\"" + it.status + "\" updated=\"" +
           it.updated + "\">\n      <name>" + it.name + "</name>\n      <price currency=\"" + it.currency + "\">" +
           it.price + "</price>\n    </item>\n";
  }
  out += "  </items>\n  <groups>\n";
  for (const Group& g : d.groups) {
    out += "    <group id=\"" + g.id + "\">\n";
    for (const Entry& e : g.entries) out += "      <entry key=\"" + e.key + "\">" + e.value + "</entry>\n";
    out += "    </group>\n";
  }
  out += "  </groups>\n</catalog>\n";
  return out;
}

// edit changes the items and groups of one parity (0 local, 1 remote), so
// that the two sides never touch the same element. scale divides the counts;
// conflicts is the number of items both sides change differently (with
// some, local also moves 20 entries to another group).
inline void edit(Doc& d, int side, int scale, int conflicts) {
  std::mt19937 rng(side == 0 ? 1001 : 2002);
  // mine picks a random element that this side owns.
  auto mine = [&](const auto& list) {
    size_t i = rng() % list.size();
    while (list[i].owner != side) i = (i + 1) % list.size();
    return i;
  };
  const std::string tag = side == 0 ? "L" : "R";
  for (int k = 0; k < 1000 / scale; k++) d.items[mine(d.items)].status = "sold-out";
  for (int k = 0; k < 1000 / scale; k++) d.items[mine(d.items)].name += " (new)";
  for (int k = 0; k < 500 / scale; k++) {
    Group& g = d.groups[mine(d.groups)];
    g.entries[rng() % g.entries.size()].value = words(rng, 8);
  }
  // Deletions and insertions, each next to an element of this side.
  for (int k = 0; k < 500 / scale; k++) d.items.erase(d.items.begin() + mine(d.items));
  for (int k = 0; k < 500 / scale; k++) {
    Item fresh = newItem(rng, "n" + tag + pad(k, 5));
    fresh.owner = side;
    d.items.insert(d.items.begin() + mine(d.items) + 1, fresh);
  }
  for (int k = 0; k < 200 / scale; k++) {
    Group& g = d.groups[mine(d.groups)];
    g.entries.erase(g.entries.begin() + rng() % g.entries.size());
    g.entries.push_back(Entry{"k" + tag + pad(k, 5), words(rng, 6)});
  }
  // Reorders: local within the large parent, remote within its groups.
  for (int k = 0; k < 300 / scale; k++) {
    if (side == 0) {
      std::swap(d.items[rng() % d.items.size()], d.items[rng() % d.items.size()]);
    } else {
      Group& g = d.groups[mine(d.groups)];
      std::swap(g.entries[rng() % g.entries.size()], g.entries[rng() % g.entries.size()]);
    }
  }
  if (conflicts > 0) {
    // Both sides edit the same attributes differently, and local moves a
    // few entries to another group.
    for (int k = 0; k < conflicts; k++) d.items[k * 97 % d.items.size()].updated = "2025-01-" + tag;
    if (side == 0) {
      for (int k = 0; k < 20; k++) {
        Entry e = d.groups[2 * k].entries.back();
        d.groups[2 * k].entries.pop_back();
        d.groups[2 * k + 2].entries.push_back(e);
      }
    }
  }
}

struct Triple {
  std::string base, local, remote;
};

// editBoth makes count items, spread over the base's items and still
// present on both sides, conflict: each side dates them differently.
inline void editBoth(const Doc& base, Doc& local, Doc& remote, int count) {
  auto find = [](Doc& d, const std::string& id) -> Item* {
    for (Item& it : d.items) {
      if (it.id == id) return &it;
    }
    return nullptr;
  };
  const size_t step = std::max<size_t>(1, base.items.size() / static_cast<size_t>(std::max(count, 1)));
  int made = 0;
  for (size_t i = 0; i < base.items.size() && made < count; i += step) {
    Item* l = find(local, base.items[i].id);
    Item* r = find(remote, base.items[i].id);
    if (l == nullptr || r == nullptr) continue;
    l->updated = "2025-02-L";
    r->updated = "2025-02-R";
    made++;
  }
}

// generate: conflicts as for edit; shared items that both sides change
// differently besides.
inline Triple generate(int scale, int conflicts, int shared = 0) {
  const Doc b = baseDoc(50000 / scale, 500 / scale + 1, 100);
  Doc l = b, r = b;
  edit(l, 0, scale, conflicts);
  edit(r, 1, scale, conflicts);
  editBoth(b, l, r, shared);
  return Triple{render(b), render(l), render(r)};
}

inline tarnel::rules::Database rulesDB() {
  tarnel::rules::Database db;
  db.Version = 2;
  tarnel::rules::Profile p;
  p.Root = "catalog";
  for (auto [selector, field] : {std::pair{"item", "id"}, {"group", "id"}, {"entry", "key"}}) {
    tarnel::rules::Rule r;
    r.Selector = selector;
    r.Mode = "attribute";
    r.Order = "significant";
    r.AllowDeleteAdd = true;  // deletions next to insertions are expected here
    r.Fields.push_back(tarnel::rules::Field{field, ""});
    p.Rules.push_back(r);
  }
  db.Profiles.push_back(p);
  return db;
}

}  // namespace keyed_catalog
