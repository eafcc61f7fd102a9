// Evaluated in the main window's page: the zoom indicator in every active tab.
window.__VELK__.invoke('show_zoom_indicator', { zoomLevel: 1.25 });
