// The private link page's Copy button: the licence put on the clipboard. Focusing the box selects
// its text, so that Ctrl+C copies all of it.
(function () {
  var box = document.getElementById('licence-text');
  var button = document.getElementById('copy-licence');
  var status = document.getElementById('copy-status');
  if (!box || !button) return;
  box.addEventListener('focus', function () { box.select(); });
  function copied() { if (status) status.textContent = status.getAttribute('data-copied'); }
  function copyBySelection() {
    box.focus();
    box.select();
    if (document.execCommand('copy')) copied();
  }
  button.addEventListener('click', function () {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(box.value).then(copied, copyBySelection);
    } else {
      copyBySelection();
    }
  });
})();
