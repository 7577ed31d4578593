# A speech server for Orca that says nothing: the screen-reader test reads what Orca would
# speak from its debug log, and no sound device, nor a speech-dispatcher, is needed or started.
from orca import speechserver


class SpeechServer(speechserver.SpeechServer):
    @staticmethod
    def getFactoryName():
        return "silent"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        return SpeechServer()

    def getInfo(self):
        return ["silent", "silent"]

    def getVoiceFamilies(self):
        return []
