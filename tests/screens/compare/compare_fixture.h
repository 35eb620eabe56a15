/*
 * Adds ways to pick connection A or B by id to OrgPairFixture: each finds the row whose item data
 * equals the id in that side's combo box and chooses it.
 */
#pragma once
// The compare tabs against two fake orgs, with their two pickers.
#include "support/org_pair_fixture.h"
#include "widgets/connection_picker.h"

namespace tavrel::test {

template <class Screen>
struct CompareFixture : OrgPairFixture<Screen> {
  using OrgPairFixture<Screen>::OrgPairFixture;
  using OrgPairFixture<Screen>::choose;

  void pickA(const QString& id) { choose(this->screen->pickers()->pickerA()->comboBox(), comboIndexOf("A", id)); }
  void pickB(const QString& id) { choose(this->screen->pickers()->pickerB()->comboBox(), comboIndexOf("B", id)); }
  // side is compared as text, and any value other than "A" means picker B. findData gives -1 when
  // no row holds the id.
  int comboIndexOf(const char* side, const QString& id) const {
    QComboBox* combo = QByteArrayView(side) == "A" ? this->screen->pickers()->pickerA()->comboBox()
                                                    : this->screen->pickers()->pickerB()->comboBox();
    return combo->findData(id);
  }
};

}  // namespace tavrel::test
