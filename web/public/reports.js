// Reports Center: a link that opened the item ledger for an item or a branch
// (itemId, branchId) is replaced in the address bar by the ledger's own
// address, without a new history entry, so that going back does not apply
// the link again and a reload keeps the selection.
(function () {
  'use strict';
  function replaceDeepLink() {
    const panel = document.querySelector('#report-panel[data-hv-replace-url]');
    if (!panel) return;
    const params = new URLSearchParams(window.location.search);
    if (!params.has('itemId') && !params.has('branchId')) return;
    window.history.replaceState(window.history.state, '', panel.dataset.hvReplaceUrl);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', replaceDeepLink);
  else replaceDeepLink();
})();
