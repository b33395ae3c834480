// Runs before the interface loads, so the first paint already has the theme
// and font size the user last saw. The pixel table is FONT_SIZE_PX written a
// second time (a test keeps the two equal).
(function () {
  var LIGHT = ['catppuccin-latte', 'nord-light', 'tokyo-night-day', 'flexoki-light', 'everforest-light', 'gruvbox-light', 'kanagawa-lotus'];
  var PX = { small: 13, medium: 16, large: 18, xlarge: 20 };
  function read(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }
  var root = document.documentElement;
  var theme = read('quillmoor-theme-id') || 'catppuccin-mocha';
  root.setAttribute('data-theme', theme);
  root.style.colorScheme = LIGHT.indexOf(theme) >= 0 ? 'light' : 'dark';
  var size = read('quillmoor-font-size') || 'medium';
  root.style.fontSize = (Object.prototype.hasOwnProperty.call(PX, size) ? PX[size] : 16) + 'px';
})();
