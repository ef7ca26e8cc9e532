// The page of builds made without the web interface: shows the version so a
// developer can see the window, the scheme and the bridge work.
new QWebChannel(qt.webChannelTransport, (channel) => {
  const bridge = channel.objects.orvalis;
  bridge.answered.connect((callId, ok, payload) => {
    if (callId === 'version' && ok) {
      document.getElementById('version').textContent = 'v' + JSON.parse(payload) + ' (no page in this build)';
    }
  });
  bridge.invoke('version', 'plugin:app|version', '{}');
});
