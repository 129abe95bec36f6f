// Stands for the page's bundled scripts when the build found no packages to bundle.
document.getElementById("station-line").textContent =
  "The page's scripts were not built: run scripts/setup (npm ci in talo/web/page), then build the station again.";
