// Stand-in for the page when the build does not include it. Calls nothing at load.
const root = document.getElementById("root");
root.dataset.ready = "true";
